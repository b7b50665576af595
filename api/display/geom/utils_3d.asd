// sprax.geom.Utils3D: static projection helpers (natives of
// zemplar::Utils3DClass, perspective_projection.cpp). The class object
// refuses to be constructed.

package sprax.geom {

[native(cls="Utils3DClass")]
public class Utils3D {
    [recipe(ctor)] public function Utils3D();

    [native] public static function projectVector(m:Matrix3D, v:Vector3D):Vector3D;
    [native] public static function projectVectors(m:Matrix3D, verts:Vector.<Number>,
                                                   projectedVerts:Vector.<Number>, uvts:Vector.<Number>):void;
    [native] public static function pointTowards(percent:Number, mat:Matrix3D, pos:Vector3D, at:Vector3D = null,
                                                 up:Vector3D = null):Matrix3D;
}

}
